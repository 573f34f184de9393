// The DLL's load and unload notice: nothing to set up or tear down (instances own all
// their state), so it answers success and does nothing else.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
