// The shared library is the whole static core; this unit only gives the
// target a source of its own.
