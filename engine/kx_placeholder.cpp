// Replaced by the engine's first sources.
