# Link with lld when it is there: the debug build links hundreds of test programs against the shared modules,
# and GNU ld took about eight times as long per program (5.3 s against 0.7 s for a window test).
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" TARSEL_HAS_LLD)
if(TARSEL_HAS_LLD)
    add_link_options(-fuse-ld=lld)
    message(STATUS "linker: lld")
endif()
