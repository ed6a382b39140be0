#pragma once

#include <optional>
#include <string>

#include "app/notice.h"
#include "app/session_save.h"

// The notices of saving a session and of its recording: what they say and of which kind, their
// texts as named constants in notice_texts.cpp, in one place for a translation.

// When (local time, "HH:MM:SS") and why the session's recording stopped keeping reports.
struct RecordingStopText {
    std::string clock;
    std::string reason;
};

// "HH:MM:SS" of a local time.
std::string clockText(const SaveTime& time);

// While the running session's recording has stopped: the test goes on measuring, and a save
// would hold the session only up to the stop. A warning.
Notice recordingStoppedNotice(const RecordingStopText& stop);

// How a save the user asked for stands.
enum class SaveStage {
    Saving,         // its thread still runs
    Saved,          // the files are written into `folder`
    Failed,         // nothing was written: `reason`
    NothingToSave,  // the session holds no report (yet)
    NotRecording,   // the recorder has closed: the program is ending
};

struct SaveNoticeFacts {
    SaveStage stage = SaveStage::Saving;
    std::string folder;
    std::string reason;
    // The recording had stopped before the save: the files hold the session only up to then.
    std::optional<RecordingStopText> stop;
};

// The save's notice: information while it runs and when every report is in the files, a warning
// when the files end where the recording stopped, an error when nothing was saved.
Notice saveNotice(const SaveNoticeFacts& facts);
