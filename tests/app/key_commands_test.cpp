/*
 * Runs a table of key presses through keyCommand, with Ctrl and auto-repeat on or off, and checks
 * the command each one gives.
 */
#include "app/key_commands.h"

#include <gtest/gtest.h>

namespace {

struct KeyCase {
    uint32_t key;
    bool control;
    bool repeat;
    KeyCommand expected;
};

TEST(KeyCommand, CtrlSSavesWithoutStartingAndTheOtherKeysKeepTheirMeaning) {
    // Ctrl changes the result for S alone: P still pauses and 0x1B still quits with Ctrl held.
    // Repeat matters only for Ctrl+S, since S and R without Ctrl give the same command when
    // repeated.
    const KeyCase cases[] = {
        {'S', false, false, KeyCommand::Start}, {'S', false, true, KeyCommand::Start},
        {'S', true, false, KeyCommand::Save},   {'S', true, true, KeyCommand::None},  // held: one save
        {'P', false, false, KeyCommand::Pause}, {'P', true, false, KeyCommand::Pause},
        {'R', false, false, KeyCommand::Reset}, {'R', false, true, KeyCommand::Reset},
        {0x1B, false, false, KeyCommand::Quit}, {0x1B, true, false, KeyCommand::Quit},
        {'A', false, false, KeyCommand::None},  {'A', true, false, KeyCommand::None},
        {0x11, true, false, KeyCommand::None},  // Ctrl itself
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " ctrl " << c.control << " repeat " << c.repeat);
        EXPECT_EQ(keyCommand(c.key, c.control, c.repeat), c.expected);
    }
}

}  // namespace
