// The program Lumetra. Its entry is the class library's (platform_winmain):
// it finds the application object theApp of converter_lib and calls its
// InitInstance, which runs the main dialog.
