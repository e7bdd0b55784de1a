// The sharp (npm, libvips with mozjpeg) encodes of bench/smaller_quality.py, from the reference pixels.
// node sharp_jpeg.js REF.ppm OUT.jpg QUALITY moz|trellis PROGRESSIVE(0|1); prints the processor seconds of the
// encode. sharp is found through NODE_PATH (npm install sharp in a folder outside the repository).
const fs = require('fs');
const sharp = require('sharp');
const [ref, out, q, mode, prog] = process.argv.slice(2);
const data = fs.readFileSync(ref);
// P6\nW H\n255\n
let i = 0, fields = [];
while (fields.length < 4) {
  while (data[i] === 0x20 || data[i] === 0x0a || data[i] === 0x0d || data[i] === 0x09) i++;
  let s = i;
  while (!(data[i] === 0x20 || data[i] === 0x0a || data[i] === 0x0d || data[i] === 0x09)) i++;
  fields.push(data.slice(s, i).toString());
}
i++;
const [w, h] = [parseInt(fields[1]), parseInt(fields[2])];
const pixels = data.slice(i, i + w * h * 3);
sharp.concurrency(1);
const options = mode === 'moz'
  ? { quality: parseInt(q), mozjpeg: true }
  : { quality: parseInt(q), trellisQuantisation: true, quantisationTable: 0, optimiseCoding: true,
      progressive: prog === '1' };
const t0 = process.cpuUsage();
sharp(pixels, { raw: { width: w, height: h, channels: 3 } }).jpeg(options).toBuffer().then((buf) => {
  const t = process.cpuUsage(t0);
  fs.writeFileSync(out, buf);
  console.log(((t.user + t.system) / 1e6).toFixed(4));
});
