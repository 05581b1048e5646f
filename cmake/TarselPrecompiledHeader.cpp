// The translation unit of the target that builds the shared precompiled header: a target needs one source
// for CMake to make its header, which every module, test and benchmark then reuses.
