// A parent station reduced to its receiving side, in the browser's WebRTC engine: it links to
// child units over the group's broker topics, shows their video and measures what a parent
// feels — time to the first decoded frame, decoded frame rate and glass-to-glass latency read
// from the stamp that the simulated child unit draws into every frame.
//
// Query: broker (wss URL), user, password, group, device (own identifier), children (comma
// separated child identifiers), start ("now", the default, links every child at load; "manual"
// leaves it to the driver), window (latency samples kept per link, default 300), stamps
// ("canvas" reads every stamp through a canvas; by default from the decoded planes when it can).
'use strict';

const query = new URLSearchParams(location.search);
const config = {
  ...brokerConfig(query),
  children: (query.get('children') || '').split(',').map((s) => s.trim()).filter(Boolean),
  startNow: (query.get('start') || 'now') !== 'manual',
  window: Number(query.get('window')) || 300,
  canvasOnly: query.get('stamps') === 'canvas',
};

const topics = groupTopics(config.group);
const emit = pageEvents('receiverEvent');
const client = connectBroker(config);

// Own identifiers whose rtc inbox is subscribed (a fresh identifier is a fresh peer for a child).
const inboxes = new Map(); // own id -> Promise of the subscription
let connected = false;

function subscribeInbox(ownId) {
  if (!inboxes.has(ownId)) {
    inboxes.set(ownId, new Promise((resolve, reject) => {
      client.subscribe(topics.rtc(ownId), { qos: 1 }, (err) => (err ? reject(err) : resolve()));
    }));
  }
  return inboxes.get(ownId);
}

function publish(topic, sender, subtype, payload) {
  return publishEnvelope(client, topic, sender, 'rtc', subtype, payload);
}

client.on('connect', () => {
  // Subscriptions do not survive a clean reconnection.
  const owned = [...inboxes.keys()];
  inboxes.clear();
  Promise.all([config.device, ...owned].map(subscribeInbox)).then(() => {
    const first = !connected;
    connected = true;
    emit('ready');
    if (first && config.startNow) for (const child of config.children) startLink(child);
  }, (err) => console.error(`subscribe failed: ${err.message}`));
});
onEnvelopes(client, (topic, m) => {
  if (!m.kind.startsWith('rtc/')) return;
  const ownId = topic.slice(topics.rtc('').length);
  const link = links.get(linkKey(ownId, m.sender));
  if (link) link.onRtc(m);
});

// ---- Frame stamp -----------------------------------------------------------------------------

// Two rows of 32 cells top-left, most significant bit first: row 0 the frame number, row 1 the
// sender's wall clock in ms modulo 2^32. Cells are 16 px (8 below 512 px of width).
const stampCanvas = document.createElement('canvas');
const stampContext = stampCanvas.getContext('2d', { willReadFrequently: true });

function cellSize(width) {
  return width < 512 ? 8 : 16;
}

function bitsFromLuma(luma, stride, cell, row) {
  let value = 0;
  for (let bit = 0; bit < 32; bit++) {
    const x = bit * cell + cell / 2;
    const y = row * cell + cell / 2;
    value = ((value << 1) | (luma(y * stride + x) > 126 ? 1 : 0)) >>> 0;
  }
  return value;
}

const unreadableFormats = new Set();

// Reads the luma plane of the top strip straight from the decoded frame (no colour conversion);
// null when the frame has no readable planes.
async function stampFromFrame(video, width) {
  const cell = cellSize(width);
  let frame;
  try {
    frame = new VideoFrame(video);
  } catch {
    return null;
  }
  try {
    if (!['I420', 'I420A', 'I422', 'I444', 'NV12'].includes(frame.format)) {
      if (!unreadableFormats.has(frame.format)) emit(`frame without readable planes: ${frame.format}`);
      unreadableFormats.add(frame.format);
      return null;
    }
    const rect = { x: 0, y: 0, width: 32 * cell, height: 2 * cell };
    const buffer = new Uint8Array(frame.allocationSize({ rect }));
    const layout = await frame.copyTo(buffer, { rect });
    const { offset, stride } = layout[0];
    return bitsFromLuma((i) => buffer[offset + i], stride, cell, 1);
  } finally {
    frame.close();
  }
}

function stampFromCanvas(video, width) {
  const cell = cellSize(width);
  const w = 32 * cell;
  const h = 2 * cell;
  if (stampCanvas.width !== w || stampCanvas.height !== h) {
    stampCanvas.width = w;
    stampCanvas.height = h;
  }
  stampContext.drawImage(video, 0, 0, w, h, 0, 0, w, h);
  const rgba = stampContext.getImageData(0, 0, w, h).data;
  const luma = (i) => (rgba[4 * i] * 77 + rgba[4 * i + 1] * 150 + rgba[4 * i + 2] * 29) >> 8;
  return bitsFromLuma(luma, w, cell, 1);
}

// Frames whose stamp was read from the decoded planes or, when the frame has none readable,
// through a canvas.
const stampReads = { frame: 0, canvas: 0 };
let framePathWorks = config.canvasOnly ? false : null; // unknown until a frame was read either way

async function readStamp(video, width) {
  if (framePathWorks !== false) {
    const stamp = await stampFromFrame(video, width);
    if (stamp !== null) {
      framePathWorks = true;
      stampReads.frame++;
      return stamp;
    }
    // The first frames can come before the decoder's own buffers; give up on planes only when
    // they never showed up.
    if (framePathWorks === null && stampReads.canvas >= 30) framePathWorks = false;
  }
  stampReads.canvas++;
  return stampFromCanvas(video, width);
}

// The simulated child announces its sound with a retransmission stream (an FID group) once its
// sender runs; the browser's voice engine takes one SSRC per audio stream and refuses the whole
// offer. Such groups and the retransmission SSRC lines are dropped from audio sections.
function withoutAudioSsrcGroups(sdp) {
  const eol = sdp.includes('\r\n') ? '\r\n' : '\n';
  const sections = sdp.split(/(?=^m=)/m);
  return sections.map((section) => {
    if (!section.startsWith('m=audio')) return section;
    const extra = new Set();
    for (const m of section.matchAll(/^a=ssrc-group:FID (\d+) (\d+)/gm)) extra.add(m[2]);
    return section.split(eol).filter((line) => {
      if (line.startsWith('a=ssrc-group:')) return false;
      const ssrc = /^a=ssrc:(\d+) /.exec(line);
      return !(ssrc && extra.has(ssrc[1]));
    }).join(eol);
  }).join('');
}

// ---- Media link ------------------------------------------------------------------------------

const links = new Map(); // linkKey -> Link
const linkKey = (ownId, peer) => `${ownId}\n${peer}`;

class Link extends RtcLink {
  constructor(ownId, peer) {
    super(ownId, peer);
    this.closed = false;
    this.startedAt = performance.now();
    this.firstFrameMs = null;
    this.phases = {}; // step -> ms since the link was made, the steps the native benchmark times
    this.frames = 0;
    this.delays = [];
    this.stream = new MediaStream();
    this.video = document.createElement('video');
    Object.assign(this.video, { autoplay: true, muted: true, playsInline: true, width: 640, height: 360 });
    document.getElementById('videos').appendChild(this.video);
    this.video.requestVideoFrameCallback((now, meta) => this.onFrame(meta));

    this.pc.oniceconnectionstatechange = () => {
      const state = this.pc.iceConnectionState;
      if (state === 'connected' || state === 'completed') this.mark('iceConnected');
    };
    this.pc.onconnectionstatechange = () => {
      const state = this.pc.connectionState;
      if (state === 'connected') this.mark('connected');
      emit(`connection ${this.peer} ${this.ownId} ${state}`);
    };
    this.pc.ontrack = ({ track }) => {
      // Video and sound in one stream on the element; the sound is received though muted.
      this.stream.addTrack(track);
      if (this.video.srcObject !== this.stream) this.video.srcObject = this.stream;
    };
  }

  send(subtype, payload) {
    return publish(topics.rtc(this.peer), this.ownId, subtype, payload);
  }

  // Receive only: the first offer asks for one video and one sound stream.
  prepare(kind) {
    if (kind === 'offer' && !this.pc.getTransceivers().length) {
      this.pc.addTransceiver('video', { direction: 'recvonly' });
      this.pc.addTransceiver('audio', { direction: 'recvonly' });
    }
  }

  mark(step) {
    if (!(step in this.phases)) this.phases[step] = performance.now() - this.startedAt;
  }

  async setRemote(type, sdp) {
    if (type === 'offer') this.mark('offer');
    try {
      await super.setRemote(type, withoutAudioSsrcGroups(sdp));
    } catch (err) {
      throw new Error(`${err.message}\n${sdp}`);
    }
  }

  onRtc(m) {
    if (this.closed) return;
    if (m.kind === 'rtc/sdp') this.onSdp(m.data);
    else if (m.kind === 'rtc/addice') this.onAddIce(m.data);
    else if (m.kind === 'rtc/bye') {
      emit(`bye ${this.peer} ${this.ownId}`);
      closeLink(this.peer, this.ownId, false);
    }
  }

  async onFrame(meta) {
    if (this.closed) return;
    this.video.requestVideoFrameCallback((now, next) => this.onFrame(next));
    this.frames++;
    if (this.firstFrameMs === null) {
      this.firstFrameMs = performance.now() - this.startedAt;
      this.mark('firstFrame');
      emit(`first-frame ${this.peer} ${this.ownId} ${this.firstFrameMs.toFixed(1)}`);
    }
    const stamp = await readStamp(this.video, meta.width || this.video.videoWidth);
    if (stamp === null) return;
    const delay = ((Date.now() % 4294967296) - stamp) >>> 0;
    if (delay >= 5000) return; // not a stamp (or a clock far off)
    this.delays.push(delay);
    if (this.delays.length > config.window) this.delays.shift();
  }

  // Decoded frames and the received video codec, from the engine's statistics.
  async videoStats() {
    const stats = await this.pc.getStats().catch(() => new Map());
    let decoded = 0;
    let codec = null;
    stats.forEach((s) => {
      if (s.type !== 'inbound-rtp' || s.kind !== 'video') return;
      decoded += s.framesDecoded || 0;
      const c = s.codecId && stats.get(s.codecId);
      if (c) codec = c.mimeType;
    });
    return { decoded, codec };
  }

  close() {
    this.closed = true;
    this.pc.close();
    this.video.srcObject = null;
    this.video.remove();
  }
}

function median(values) {
  if (!values.length) return null;
  const v = [...values].sort((a, b) => a - b);
  const mid = v.length >> 1;
  return v.length % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// Starts a fresh link; a stale one of the same pair at the child is closed first with "bye", so
// the child makes a new peer connection for this one.
async function startLink(child, ownId = config.device) {
  const key = linkKey(ownId, child);
  if (links.has(key)) closeLink(child, ownId, false);
  await subscribeInbox(ownId);
  await publish(topics.rtc(child), ownId, 'bye');
  const link = new Link(ownId, child);
  links.set(key, link);
  link.negotiate();
}

function closeLink(child, ownId = config.device, sayBye = true) {
  const key = linkKey(ownId, child);
  const link = links.get(key);
  if (!link) return Promise.resolve();
  links.delete(key);
  link.close();
  return sayBye ? link.send('bye') : Promise.resolve();
}

// ---- Hooks for the driver --------------------------------------------------------------------

window.receiver = {
  isReady: () => connected && client.connected,
  startLink,
  closeLink,
  // Closes every link, telling each child; resolves once the broker has the byes (2 s at most).
  closeAll() {
    const byes = [...links.values()].map((l) => closeLink(l.peer, l.ownId, true));
    return Promise.race([Promise.all(byes), new Promise((resolve) => setTimeout(resolve, 2000))]);
  },
  resetLatency() {
    for (const link of links.values()) link.delays = [];
  },
  async snapshot() {
    const out = [];
    for (const link of links.values()) {
      const video = await link.videoStats();
      out.push({
        child: link.peer,
        ownId: link.ownId,
        firstFrameMs: link.firstFrameMs,
        phases: link.phases,
        frames: link.frames,
        framesDecoded: video.decoded,
        codec: video.codec,
        latencyMs: median(link.delays),
        latencySamples: link.delays.length,
        connection: link.pc.connectionState,
      });
    }
    return { now: performance.now(), stampReads: { ...stampReads }, links: out };
  },
};
