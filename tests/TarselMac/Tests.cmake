# Window tests of the application's views.
tarsel_add_window_test(TarselMac/Demo/DemoWorkspaceWindowTest.cpp)
