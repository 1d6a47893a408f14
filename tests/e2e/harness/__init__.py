"""End-to-end test harness: FreeDOS under QEMU (freedos), FreeDOS under Bochs with its own BIOS (bochs) and DOSBox under Xvfb (dosbox)."""
