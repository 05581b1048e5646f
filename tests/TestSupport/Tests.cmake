# The tests of the test support itself (tarsel_test_folder, in tests/CMakeLists.txt): the support that every
# test links is all they need.

tarsel_test_folder(. MAIN core)
