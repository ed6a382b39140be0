#pragma once

// What a notice tells the user, which sets the panel's colours: a failure in red, a condition
// that may spoil the reading or the saved files in amber, and news of something that went as
// asked in the cards' own colours, so that a success never reads like a failure.
enum class NoticeKind {
    Error,
    Warning,
    Information,
};
