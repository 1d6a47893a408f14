"""End-to-end test harness: the machines the tests run DOS programs on.

- freedos: FreeDosPc, FreeDOS booted on an emulated PC (its disks, the
  waits, the text page, C:'s files and LPT1), whichever emulator runs it;
- qemu: QemuMachine, FreeDOS in QEMU with SeaBIOS, over QMP (qmp);
- bochs: BochsMachine, FreeDOS in Bochs with its own BIOS;
- dosbox: DosBoxMachine, DOSBox under Xvfb;
- boot_floppy: the FreeDOS boot floppies and their start-up files;
  disks: the disk images, through mtools;
- pages: the text page's layout and helpers for messages;
- slots: the host's emulator slots, first come, first served;
  pacing: the key gap and the time-outs.
"""
