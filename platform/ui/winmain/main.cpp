// The entry point of every program of this system: MFC's start-up.
#include <afxwin.h>

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
