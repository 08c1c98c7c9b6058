// Resource ids of Ostrel.
#pragma once

// Ostrel's version, as its version resource carries it.
#define OSTREL_VERSION "3.0.0.1"
