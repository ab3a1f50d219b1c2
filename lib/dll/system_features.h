// What the running Windows lets the decoder's vector code do.
#ifndef QWPNG_DLL_SYSTEM_FEATURES_H
#define QWPNG_DLL_SYSTEM_FEATURES_H

// Hands the decoder core its feature word on the first call and does
// nothing afterwards; every exported call makes it before decoding. Safe
// from any thread: racing first calls compute and store the same word.
void UseSystemCpuFeatures();

#endif
