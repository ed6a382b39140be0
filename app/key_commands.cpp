/*
 * Maps one key press to one command without keeping state; Ctrl and auto-repeat matter only for S.
 */
#include "app/key_commands.h"

namespace {

constexpr uint32_t kKeyEscape = 0x1B;
constexpr uint32_t kKeyP = 0x50;
constexpr uint32_t kKeyR = 0x52;
constexpr uint32_t kKeyS = 0x53;

}  // namespace

KeyCommand keyCommand(uint32_t virtualKey, bool controlDown, bool repeat) {
    switch (virtualKey) {
    case kKeyEscape:
        return KeyCommand::Quit;
    case kKeyP:
        return KeyCommand::Pause;
    case kKeyR:
        return KeyCommand::Reset;
    case kKeyS:
        // Plain S returns before repeat is looked at, so holding it keeps asking for Start.
        if (!controlDown) return KeyCommand::Start;
        return repeat ? KeyCommand::None : KeyCommand::Save;
    default:
        return KeyCommand::None;
    }
}
