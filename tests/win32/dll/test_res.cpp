// A module that holds nothing but resources for the tests to load from.
extern "C" int qwpng_test_res_marker() { return 0; }
