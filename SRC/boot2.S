@ Boot block: the first 256 bytes of flash. The boot ROM copies it to SRAM at
@ 0x20041F00, checks its CRC and runs it. It switches the flash interface
@ (SSI) to quad-I/O fast reads in continuous-read mode, then starts the
@ application through the vector table at 0x10000100. Called as a subroutine
@ (non-zero return address) it only sets the flash interface up and returns.
@ Runs from SRAM and never reads flash: constants come from the literal pool
@ at its end, subroutines are reached by relative calls.

        .syntax unified
        .cpu cortex-m0plus
        .thumb

        .equ PADS_QSPI_BASE,      0x40020000
        .equ GPIO_QSPI_SCLK,      0x04
        .equ GPIO_QSPI_SD0,       0x08
        .equ GPIO_QSPI_SD1,       0x0C
        .equ GPIO_QSPI_SD2,       0x10
        .equ GPIO_QSPI_SD3,       0x14
        .equ PAD_SCHMITT,         0x02

        .equ SSI_BASE,            0x18000000
        .equ CTRLR0,              0x00
        .equ CTRLR1,              0x04
        .equ SSIENR,              0x08
        .equ BAUDR,               0x14
        .equ SR,                  0x28
        .equ DR0,                 0x60
        .equ RX_SAMPLE_DLY,       0xF0
        .equ SPI_CTRLR0,          0xF4
        .equ SR_BUSY,             0x01
        .equ SR_TFE,              0x04

        .equ CTRLR0_STD_8BIT,     0x00070000   @ SPI_FRF 0, DFS_32 7, TMOD 0 (tx and rx)
        .equ CTRLR0_QUAD_EEPROM,  0x005F0300   @ SPI_FRF 2, DFS_32 31, TMOD 3 (EEPROM read)
        .equ SPI_CTRLR0_CMD,      0x00002221   @ INST_L 8 bit, TRANS_TYPE 1, ADDR_L 32, 4 wait cycles
        .equ SPI_CTRLR0_XIP,      0xA0002022   @ no instruction, TRANS_TYPE 2, ADDR_L 32, 4 wait cycles, mode bits 0xA0

        .equ CMD_READ_STATUS1,    0x05
        .equ CMD_READ_STATUS2,    0x35
        .equ CMD_WRITE_ENABLE,    0x06
        .equ CMD_WRITE_STATUS,    0x01
        .equ CMD_QUAD_READ,       0xEB
        .equ MODE_CONTINUOUS,     0xA0
        .equ SR2_QUAD_ENABLE,     0x02

        .equ VECTOR_TABLE,        0x10000100
        .equ SCB_VTOR,            0xE000ED08

        .section .text._stage2_boot, "ax"
        .global _stage2_boot
        .type _stage2_boot, %function
        .thumb_func
_stage2_boot:
        push    {lr}

        @ flash pads: SCLK 8 mA fast slew; data pads without Schmitt trigger
        ldr     r3, =PADS_QSPI_BASE
        movs    r0, #0x21
        str     r0, [r3, #GPIO_QSPI_SCLK]
        ldr     r0, [r3, #GPIO_QSPI_SD0]
        movs    r1, #PAD_SCHMITT
        bics    r0, r1
        str     r0, [r3, #GPIO_QSPI_SD0]
        str     r0, [r3, #GPIO_QSPI_SD1]
        str     r0, [r3, #GPIO_QSPI_SD2]
        str     r0, [r3, #GPIO_QSPI_SD3]

        @ the SSI must be off while it is configured
        ldr     r3, =SSI_BASE
        movs    r1, #0
        str     r1, [r3, #SSIENR]
        movs    r1, #2
        str     r1, [r3, #BAUDR]               @ flash clock = clk_sys / 2
        movs    r1, #1
        movs    r2, #RX_SAMPLE_DLY
        str     r1, [r3, r2]
        ldr     r1, =CTRLR0_STD_8BIT
        str     r1, [r3, #CTRLR0]
        movs    r1, #1
        str     r1, [r3, #SSIENR]

        @ quad enable already set and nothing else? then the flash is left unwritten
        movs    r0, #CMD_READ_STATUS2
        bl      _stage2_read_status
        cmp     r0, #SR2_QUAD_ENABLE
        beq     2f

        movs    r1, #CMD_WRITE_ENABLE
        str     r1, [r3, #DR0]
        bl      _stage2_ssi_idle
        ldr     r1, [r3, #DR0]

        movs    r1, #CMD_WRITE_STATUS
        str     r1, [r3, #DR0]
        movs    r1, #0x00                      @ status 1: no write protection
        str     r1, [r3, #DR0]
        movs    r1, #SR2_QUAD_ENABLE           @ status 2: quad enable only
        str     r1, [r3, #DR0]
        bl      _stage2_ssi_idle
        ldr     r1, [r3, #DR0]
        ldr     r1, [r3, #DR0]
        ldr     r1, [r3, #DR0]

1:      movs    r0, #CMD_READ_STATUS1          @ wait until the write has finished
        bl      _stage2_read_status
        movs    r1, #1
        tst     r0, r1
        bne     1b

2:      @ quad fast read with continuous-read mode bits
        movs    r1, #0
        str     r1, [r3, #SSIENR]
        ldr     r1, =CTRLR0_QUAD_EEPROM
        str     r1, [r3, #CTRLR0]
        movs    r1, #0
        str     r1, [r3, #CTRLR1]              @ one data frame per transfer
        ldr     r1, =SPI_CTRLR0_CMD
        movs    r2, #SPI_CTRLR0
        str     r1, [r3, r2]
        movs    r1, #1
        str     r1, [r3, #SSIENR]

        @ one read with the command byte puts the flash into continuous-read mode;
        @ its data word is dropped when the SSI is disabled
        movs    r1, #CMD_QUAD_READ
        str     r1, [r3, #DR0]
        movs    r1, #MODE_CONTINUOUS
        str     r1, [r3, #DR0]
        bl      _stage2_ssi_idle

        movs    r1, #0
        str     r1, [r3, #SSIENR]
        ldr     r1, =SPI_CTRLR0_XIP
        movs    r2, #SPI_CTRLR0
        str     r1, [r3, r2]
        movs    r1, #1
        str     r1, [r3, #SSIENR]

        pop     {r0}
        cmp     r0, #0
        beq     3f
        bx      r0                             @ called as a subroutine: back to the caller

3:      ldr     r0, =VECTOR_TABLE
        ldr     r1, =SCB_VTOR
        str     r0, [r1]
        ldmia   r0!, {r1, r2}                  @ initial stack pointer, reset vector
        msr     msp, r1
        bx      r2

@ Waits until the transmit FIFO is empty and the SSI is idle. Keeps r0 and r1.
        .type _stage2_ssi_idle, %function
        .thumb_func
_stage2_ssi_idle:
        push    {r0, r1}
1:      ldr     r1, [r3, #SR]
        movs    r0, #SR_TFE
        tst     r1, r0
        beq     1b
        movs    r0, #SR_BUSY
        tst     r1, r0
        bne     1b
        pop     {r0, r1}
        bx      lr

@ Sends the command in r0 and one more byte to clock the answer out;
@ returns the second received byte in r0.
        .type _stage2_read_status, %function
        .thumb_func
_stage2_read_status:
        push    {lr}
        str     r0, [r3, #DR0]
        str     r0, [r3, #DR0]
        bl      _stage2_ssi_idle
        ldr     r0, [r3, #DR0]
        ldr     r0, [r3, #DR0]
        pop     {pc}

        .ltorg
