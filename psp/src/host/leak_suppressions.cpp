// The sanitizer build's leak checker reports what is never freed when the
// process ends. The message bus library, which the window library opens when
// it starts, keeps an allocation for the process's life: not ours to free,
// and no fault.

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

// Said nowhere: the program's stderr is its own.
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
