'use strict';
// CRC-32/MPEG-2, the check the RP2040 boot ROM applies to the boot block:
// poly 0x04C11DB7, init 0xFFFFFFFF, no reflection, no final xor.

const TABLE = new Uint32Array(256);
for (let i = 0; i < 256; i++) {
  let c = i << 24;
  for (let k = 0; k < 8; k++) c = c & 0x80000000 ? (c << 1) ^ 0x04c11db7 : c << 1;
  TABLE[i] = c >>> 0;
}

function crc32mpeg2(bytes, start = 0, end = bytes.length) {
  let crc = 0xffffffff;
  for (let i = start; i < end; i++) crc = ((crc << 8) ^ TABLE[((crc >>> 24) ^ bytes[i]) & 0xff]) >>> 0;
  return crc >>> 0;
}

// True when bytes 252..255 hold the little-endian CRC of bytes 0..251.
function bootBlockValid(img) {
  if (img.length < 256) return false;
  const stored = (img[252] | (img[253] << 8) | (img[254] << 16) | (img[255] << 24)) >>> 0;
  return crc32mpeg2(img, 0, 252) === stored;
}

// Writes the CRC of bytes 0..251 into bytes 252..255 (in place) and returns the image.
function sealBootBlock(img) {
  const crc = crc32mpeg2(img, 0, 252);
  img[252] = crc & 0xff;
  img[253] = (crc >>> 8) & 0xff;
  img[254] = (crc >>> 16) & 0xff;
  img[255] = crc >>> 24;
  return img;
}

module.exports = { crc32mpeg2, bootBlockValid, sealBootBlock };
