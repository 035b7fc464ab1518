// Linked into the web view tests only under AddressSanitizer. The Chromium inside Qt
// WebEngine frees some of its own objects through a pointer of another size, which the
// sized-delete check reports from within that library at the first page load.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
