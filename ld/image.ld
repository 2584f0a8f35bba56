/* Flash image: boot block, vector table, code; variables in SRAM below the
   1 KB stack block at its top. No heap. */
MEMORY
{
  FLASH  (rx)  : ORIGIN = 0x10000000, LENGTH = 2048K - 8K
  /* the last 8K of the 2 MB flash: settings store (INC/speicher.h) */
  RAM    (rwx) : ORIGIN = 0x20000000, LENGTH = 0x41B00
  /* the vector table while the flash is written (SRC/speicher_rp2040.cpp) */
  VEKTOREN (rw) : ORIGIN = 0x20041B00, LENGTH = 0x100
  CSTACK (rw)  : ORIGIN = 0x20041C00, LENGTH = 0x400
}

ENTRY(reset_handler)

SECTIONS
{
  .boot2 : { KEEP(*(.boot2)) } > FLASH
  ASSERT(ADDR(.boot2) == 0x10000000 && SIZEOF(.boot2) == 256,
         "the sealed boot block must fill the first 256 bytes of flash")

  .vectors : { KEEP(*(.vectors)) } > FLASH
  ASSERT(ADDR(.vectors) == 0x10000100, "the vector table must stand at 0x10000100")
  ASSERT(SIZEOF(.vectors) == 168, "the vector table has 42 entries")

  .text :
  {
    /* the settings store's entry points stay in the image, called or not:
       the emulated-board tests call them */
    KEEP(*(.text._Z23einstellungen_speichernv .text._Z22einstellungen_standardv))
    *(.text*)
    *(.rodata*)
    . = ALIGN(4);
  } > FLASH

  .ARM.exidx : { *(.ARM.exidx* .gnu.linkonce.armexidx.*) } > FLASH

  .init_array : { KEEP(*(.preinit_array*)) KEEP(*(.init_array*)) } > FLASH
  ASSERT(SIZEOF(.init_array) == 0, "no constructors run at start-up: initial values only")

  .tdata : { *(.tdata*) } > FLASH
  .tbss : { *(.tbss*) } > FLASH
  ASSERT(SIZEOF(.tdata) == 0 && SIZEOF(.tbss) == 0, "no thread-local data")

  .data :
  {
    . = ALIGN(4);
    __data_start = .;
    *(.ram_code*)      /* code that runs while the flash cannot be read */
    *(.data*)
    . = ALIGN(4);
    __data_end = .;
  } > RAM AT > FLASH
  __data_load = LOADADDR(.data);

  .bss (NOLOAD) :
  {
    . = ALIGN(4);
    __bss_start = .;
    *(.bss*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > RAM
  /* buffers written before they are read: not given initial values at start-up */
  .ohne_anfangswert (NOLOAD) :
  {
    . = ALIGN(4);
    *(.ohne_anfangswert*)
    . = ALIGN(4);
    __ohne_anfangswert_end = .;
  } > RAM
  ASSERT(ADDR(.data) == 0x20000000, "variables start at 0x20000000")
  ASSERT(__ohne_anfangswert_end <= 0x20041B00, "variables must stay below the RAM vector table and the stack block")

  /* filled before each use: not given initial values at start-up */
  .ram_vektoren (NOLOAD) : { KEEP(*(.ram_vektoren)) } > VEKTOREN
  ASSERT(ADDR(.ram_vektoren) == 0x20041B00 && SIZEOF(.ram_vektoren) == 168,
         "RAM vector table: 42 entries on a 256-byte boundary")

  .cstack (NOLOAD) :
  {
    __cstack_start = .;
    . += 0x400;
    __cstack_end = .;
  } > CSTACK
  ASSERT(__cstack_start == 0x20041C00 && __cstack_end == 0x20042000,
         "stack block CSTACK 0x20041C00-0x20042000")

  /* No heap symbols are defined, so anything that asks for a heap fails to link. */

  /DISCARD/ : { *(.ARM.attributes*) }
}
