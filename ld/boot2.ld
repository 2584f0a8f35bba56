/* The boot block on its own, linked where the boot ROM runs it. The last
   four of its 256 bytes are left for the checksum. */
MEMORY
{
  BOOT2 (rx) : ORIGIN = 0x20041F00, LENGTH = 252
}
ENTRY(_stage2_boot)
SECTIONS
{
  .text : { KEEP(*(.text._stage2_boot)) *(.text*) } > BOOT2
  ASSERT(_stage2_boot == 0x20041F00, "the boot block must start with its entry")
  ASSERT(SIZEOF(.text) <= 252, "boot block code and literals exceed 252 bytes")
  /DISCARD/ : { *(.ARM.attributes) *(.comment) *(.data*) *(.bss*) }
}
