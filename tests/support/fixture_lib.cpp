// A tiny shared library for the export-table reader's test: built with hidden
// visibility, it exports exactly the two functions marked below.
#if defined(_WIN32)
#define FIXTURE_EXPORT __declspec(dllexport)
#else
#define FIXTURE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

int fixture_hidden_helper(int x) { return 3 * x + 1; }

FIXTURE_EXPORT int fixture_exported_first(int x) { return fixture_hidden_helper(x) + 2; }

FIXTURE_EXPORT double fixture_exported_second(double x) { return 0.5 * x; }
}
