#include "RecordingRelay.h"
