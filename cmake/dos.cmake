# The dos machine: filled in by the real-mode build.
message(STATUS "dos machine: not yet built")
