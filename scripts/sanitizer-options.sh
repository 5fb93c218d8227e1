# The sanitizers' run-time options, one place for the test command and the
# soak. Sourced; `sanitizer_options KIND` exports them for KIND (address,
# thread, or none) and clears the others'. Needs $root, the repository root.

sanitizer_options() {
  unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS TSAN_OPTIONS
  case $1 in
    address)
      # Full stacks: GNUstep Base has no frame pointers, and the suppressions
      # need to see whole stacks to tell its start-up state from our leaks.
      export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:fast_unwind_on_malloc=0
      export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
      export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan-gnustep.supp:print_suppressions=0"
      ;;
    thread)
      export TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tests/sanitizer/tsan-gnustep.supp"
      ;;
    none) ;;
    *)
      echo "sanitizer_options: unknown kind '$1' (address, thread or none)" >&2
      return 2
      ;;
  esac
}
