// Host texts: the portable layers speak UTF-8, Win32 speaks UTF-16.
#pragma once

#include "platform/wide_text.h"
