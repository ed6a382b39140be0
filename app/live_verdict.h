#pragma once

#include "app/session_recorder.h"

// The live missed/late verdict of the session (the session library's BeatVerdict), fed on the
// recorder's writer thread: the dashboard's fifth quality row and the log's figures line.
SessionObserver liveVerdictObserver();
