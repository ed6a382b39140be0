#pragma once

#include <windows.h>

#include <cfgmgr32.h>

#include <cstdint>

// The system calls of the input worker, as one table: production fills it with the real calls
// (systemRawInputApi), tests with fakes that play devices, reports and failures the test
// machine cannot show. Each entry has the signature of the call it stands for.
struct RawInputApi {
    // Worker start-up.
    HWND(WINAPI* createWindowExW)(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID);
    BOOL(WINAPI* registerRawInputDevices)(PCRAWINPUTDEVICE, UINT, UINT);

    // Report path.
    UINT(WINAPI* getRawInputData)(HRAWINPUT, UINT, LPVOID, PUINT, UINT);

    // Enumeration.
    UINT(WINAPI* getRawInputDeviceList)(PRAWINPUTDEVICELIST, PUINT, UINT);
    UINT(WINAPI* getRawInputDeviceInfoW)(HANDLE, UINT, LPVOID, PUINT);
    HANDLE(WINAPI* createFileW)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    BOOLEAN(WINAPI* hidGetProductString)(HANDLE, PVOID, ULONG);
    BOOLEAN(WINAPI* hidGetManufacturerString)(HANDLE, PVOID, ULONG);
    BOOL(WINAPI* closeHandle)(HANDLE);
    CONFIGRET(WINAPI* locateDevNodeW)(PDEVINST, DEVINSTID_W, ULONG);
    CONFIGRET(WINAPI* getDevNodeRegistryPropertyW)(DEVINST, ULONG, PULONG, PVOID, PULONG, ULONG);
    CONFIGRET(WINAPI* getParent)(PDEVINST, DEVINST, ULONG);

    // The USB link: the walk up to the mouse's hub, and the questions to that hub.
    CONFIGRET(WINAPI* getDeviceIdW)(DEVINST, PWCHAR, ULONG, ULONG);
    CONFIGRET(WINAPI* getDeviceInterfaceListSizeW)(PULONG, LPGUID, DEVINSTID_W, ULONG);
    CONFIGRET(WINAPI* getDeviceInterfaceListW)(LPGUID, DEVINSTID_W, PWCHAR, ULONG, ULONG);
    BOOL(WINAPI* deviceIoControl)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);

    // Windows' throttling of background mouse input, read with each device list.
    LSTATUS(WINAPI* regGetValueW)(HKEY, LPCWSTR, LPCWSTR, DWORD, LPDWORD, PVOID, LPDWORD);

    // The steady clock of the delivery-latency line (steadyClockNs in production).
    int64_t (*steadyNow)();

    // How long start waits for the worker's start-up (10 s in production).
    DWORD startWaitMs;
};

// The real calls.
const RawInputApi& systemRawInputApi();
