// What the installer's tests share: a platform root prepared as the product
// set-up leaves it (tests/platform/spool's fixture) and a look at the
// spooler's contents.
#pragma once

#include <string>
#include <vector>

#include "spool_fixture.h"

// Set by a test to make the installer's enumeration buffer fail.
extern bool g_enumBufferFails;

