# The platform layer's tests (tarsel_test_folder, in tests/CMakeLists.txt), under the widget main: the key
# names they check are the desktop's native text of a key sequence, which takes a GUI application.

tarsel_test_folder(. MAIN gui LIBS Platform)
