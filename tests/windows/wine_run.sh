#!/bin/sh
# Runs a Windows program under Wine: CTest's emulator for the cross-built tests.
exec wine "$@"
