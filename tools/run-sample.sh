#!/bin/sh
# Runs the built program once to show it works: for now, its usage text.
set -eu
exec "$1" '/?'
