/*
 * Supplies the production table of system calls, the same constant object on each call.
 */
#include "input/raw_input_api.h"

// hidsdi.h of mingw-w64 declares the HID functions without C linkage for C++.
extern "C" {
#include <hidsdi.h>
}

#include "engine/rate_analyzer.h"

const RawInputApi& systemRawInputApi() {
    // Entries match the fields of RawInputApi by position alone, so both must keep the same order.
    static const RawInputApi api = {
        CreateWindowExW,
        RegisterRawInputDevices,
        GetRawInputData,
        GetRawInputDeviceList,
        GetRawInputDeviceInfoW,
        CreateFileW,
        HidD_GetProductString,
        HidD_GetManufacturerString,
        CloseHandle,
        CM_Locate_DevNodeW,
        CM_Get_DevNode_Registry_PropertyW,
        CM_Get_Parent,
        CM_Get_Device_IDW,
        CM_Get_Device_Interface_List_SizeW,
        CM_Get_Device_Interface_ListW,
        DeviceIoControl,
        RegGetValueW,
        steadyClockNs,
        10000,
    };
    return api;
}
