// A small library loaded by the SharedLibrary tests.
extern "C" {
__attribute__((visibility("default"))) int orvo_test_add(int a, int b) { return a + b; }
__attribute__((visibility("default"))) int orvo_test_value = 1234;
}
