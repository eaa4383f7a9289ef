/** Disk usage as "N KB", "N.N MB" or "N.N GB" (binary units, halves rounded up). */
export function format_bytes(b: number): string {
  const mib = 1_048_576;
  const gib = 1_073_741_824;
  if (b < mib) return `${Math.round(b / 1024)} KB`;
  // Dividing by a power of two is exact, so the rounding sees the true tenths.
  const tenths = (unit: number) => (Math.round((b * 10) / unit) / 10).toFixed(1);
  if (b < gib) return `${tenths(mib)} MB`;
  return `${tenths(gib)} GB`;
}
