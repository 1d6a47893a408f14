"""End-to-end test harness: FreeDOS under QEMU (freedos) and DOSBox under Xvfb (dosbox)."""
