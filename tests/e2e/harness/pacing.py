"""How the harness paces keys and bounds its waits, on every machine."""

KEY_GAP = 0.08      # seconds between two keys
POLL = 0.05         # seconds between two looks at the screen or a file
TIMEOUT = 120.0     # failure bound for every wait; never a delay
# A wait that takes longer than this says so in the test output.
SLOW_WAIT = 15.0
# A FreeDOS wait fails only once its time-out has passed in host time and in
# the guest's own clock (a loaded host runs the guest slowly), and at the
# latest after this many time-outs of host time (a guest whose clock stopped).
GUEST_TIME_LIMIT = 3
