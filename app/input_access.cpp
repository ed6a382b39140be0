#include "app/input_access.h"

InputAccess queryInputAccess() {
    return NotRequired;
}

const char* inputAccessName(InputAccess status) {
    switch (status) {
    case NotRequired:
        return "NotRequired";
    case Granted:
        return "Granted";
    case Denied:
        return "Denied";
    case Unknown:
    default:
        return "Unknown";
    }
}
