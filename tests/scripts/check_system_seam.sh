#!/usr/bin/env bash
# Fails when code of the program outside platform/sys/ includes a system header or makes a
# system call that belongs behind the seam: those calls go through sys's table, where the
# tests can fail them. Usage: check_system_seam.sh <source tree>
set -euo pipefail
cd "$1"
headers='#include <(unistd|fcntl|termios|poll|dirent|pwd|grp|signal|windows|winbase|io|direct)\.h>|#include <sys/'
calls='(^|[^A-Za-z0-9_])(mmap|mremap|madvise|munmap|CreateFileW|VirtualAlloc|ReadFile|WriteFile) *\(|::open\('
if found=$(grep -rnE --include='*.cpp' --include='*.h' "$headers|$calls" platform app plot files tools |
    grep -v '^platform/sys/'); then
    echo "System calls outside platform/sys/:"
    echo "$found"
    exit 1
fi
echo "Only platform/sys/ calls the system."
