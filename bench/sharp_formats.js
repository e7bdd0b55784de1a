// The yardstick of bench/formats_vs_sharp.sh: sharp (libvips with libaom through libheif, and
// libwebp) at its defaults, AVIF and WebP of each photo. Writes each result and its decode as
// PPM into OUTDIR and prints: photo, format, bytes, milliseconds (the encode alone, from the
// decoded source pixels, like ours).
//   node sharp_formats.js OUTDIR THREADS photo.jpg...
// REPEAT (default 1) encodes each that many times and gives the fastest, as bench_formats --repeat.
// Needs `npm install sharp` in a scratch folder (NODE_PATH pointing at its node_modules).
const sharp = require('sharp');
const fs = require('fs');
const path = require('path');

async function ppm(file, image) {
  const { data, info } = await image.removeAlpha().toColourspace('srgb').raw().toBuffer({ resolveWithObject: true });
  fs.writeFileSync(file, Buffer.concat([Buffer.from(`P6\n${info.width} ${info.height}\n255\n`), data]));
}

(async () => {
  const [out, threads, ...photos] = process.argv.slice(2);
  sharp.concurrency(Number(threads));
  for (const photo of photos) {
    const stem = path.basename(photo).replace(/\.[^.]*$/, '');
    // Decoded once, as our bench decodes once: the times are the encodes'.
    const { data, info } = await sharp(photo).raw().toBuffer({ resolveWithObject: true });
    const raw = { raw: { width: info.width, height: info.height, channels: info.channels } };
    for (const format of ['avif', 'webp']) {
      let encoded, ms = Infinity;
      for (let r = 0; r < Math.max(1, Number(process.env.REPEAT || 1)); ++r) {
        const t0 = process.hrtime.bigint();
        encoded = await sharp(data, raw)[format]().toBuffer();
        ms = Math.min(ms, Number(process.hrtime.bigint() - t0) / 1e6);
      }
      await ppm(`${out}/${stem}.sharp-${format}.ppm`, sharp(encoded));
      console.log(`${stem}\tsharp-${format}\t${encoded.length}\t${ms.toFixed(0)}`);
    }
  }
})();
