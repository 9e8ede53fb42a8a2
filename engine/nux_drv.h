// Bus driver of the dual-port RAM: maps the i.MX 6 register blocks and both
// chip windows through /dev/mem (or the memory file named by KOVRA_MEM_DEVICE),
// programs the EIM chip-select timing and drives the chip-in-use line
// (GPIO5 bit 2).
#ifndef KOVRA_NUX_DRV_H
#define KOVRA_NUX_DRV_H

#define NUX_OK 1
#define NUX_ERR (-1)

extern "C" {

// 1 on success, -1 on any failure (messages on standard output). Refuses
// anything but the real /dev/mem of an i.MX 6 or a memory file
// (common/memory_file.h), and a device another program drives; on success this process owns it
// until imx_deinit_drv.
int imx_init_drv(void);
// Unmaps the two chip windows and gives the dual-port RAM up; always 1.
int imx_deinit_drv(void);
// The window of chip 0 (CS0) or of any other chip number up to 1 (CS1); null
// for a chip number above 1 or while nothing is mapped.
void *imx_get_psram(int chip);
// Chip-in-use line high (CS0) / low (CS1).
void imx_lock_psram(void);
void imx_unlock_psram(void);
// A short low-high-low pulse on the chip-in-use line.
void imx_switch_psram(void);

} // extern "C"

// True when the machine whose system files lie under `root` ("" for this one)
// is an i.MX 6 of the driver's memory map (common/device_tree.h).
bool nux_drv_machine_is_imx6(const char *root);

// Where imx_init_drv maps its six blocks, in the order below: each at its
// true address, except that on the real /dev/mem (`physical`) a dual-port RAM
// stand-in in the device tree under `root` that passes every rule moves the
// CS0 and CS1 windows, and only those. A stand-in refused says why on
// standard output.
void nux_drv_place_mappings(const char *root, bool physical, unsigned long long bases[6]);

// Test-only: make mapping number `index` of imx_init_drv fail (0 EIM, 1 CCM,
// 2 CS0, 3 CS1, 4 IOMUXC, 5 GPIO5); -1 makes every mapping succeed again.
void nux_drv_fail_map_for_test(int index);

#endif
