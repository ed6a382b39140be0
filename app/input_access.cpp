/*
 * A constant answer and a stateless lookup of names.
 */
#include "app/input_access.h"

InputAccess queryInputAccess() {
    return InputAccess::NotRequired;
}

const char* inputAccessName(InputAccess status) {
    switch (status) {
    case InputAccess::NotRequired:
        return "NotRequired";
    case InputAccess::Granted:
        return "Granted";
    case InputAccess::Denied:
        return "Denied";
    // Shares the default label, so a value outside the enum still yields a string.
    case InputAccess::Unknown:
    default:
        return "Unknown";
    }
}
