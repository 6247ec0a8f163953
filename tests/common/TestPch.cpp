// The translation unit the test programs' shared precompiled header is built
// from; it has no code of its own.
