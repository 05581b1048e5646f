# The application's window tests.

tarsel_add_window_test(TarselMac/SignIn/SignInViewWindowTest.cpp)
