#pragma once

#include "code.pb.h"

// The result kinds shared by the error model, the state machine and the virtual reader protocol.
using Code = tavo::varevo::Code;
