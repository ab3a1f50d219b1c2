# wuffs is a peer's single C file kept beside the checkout (never shipped); it
# is compiled into the benchmarks with the flags of the build, and its own
# warnings are not ours to fix.
set(QW_WUFFS_DIR "${QW_SHARED_DIR}/peers")
if(NOT EXISTS "${QW_WUFFS_DIR}/wuffs-v0.4.c")
  message(FATAL_ERROR "wuffs-v0.4.c not found in ${QW_WUFFS_DIR}")
endif()
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/wuffs_impl.c PROPERTIES
  INCLUDE_DIRECTORIES "${QW_WUFFS_DIR}" COMPILE_OPTIONS "-w")
