// Sources for the check of the catalogue to find fault with: one text has its
// translation, one has none, and the catalogue keeps one that nothing uses.
constexpr Words kTranslated = words("translated words");
constexpr Words kNew = words("new words, not yet translated");
