// Finding and starting the headless Chromium that the browser test and the page benchmark use.
// Chromium comes from VELMORA_CHROMIUM or PATH (chromium, chromium-browser). The flags keep it
// off the network; --no-sandbox only as root, where Chromium will not start without it.
import {spawnSync} from 'node:child_process';

export function findChromium() {
  if (process.env.VELMORA_CHROMIUM) return process.env.VELMORA_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    const r = spawnSync('sh', ['-c', 'command -v "$0"', name], {encoding: 'utf8'});
    if (r.status === 0 && r.stdout.trim()) return r.stdout.trim();
  }
  return null;
}

// A browser on a fresh profile folder (`profile`, which the caller removes).
export function launchChromium(puppeteer, chromium, profile) {
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--user-data-dir=' + profile, '--window-size=1280,900'
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: chromium,
    ignoreDefaultArgs: true,
    args: [...args, 'about:blank'],
    pipe: true
  });
}
