// A phone child unit reduced to what it does on the wire: it answers discovery, reports the
// state of its babies, and links camera and microphone to a parent station, negotiated over the
// group's broker topics. The browser's WebRTC engine is the same family as the phone's.
//
// Query: broker (wss URL), user, password, group, device, baby (repeatable), codec (vp8 | h264).
'use strict';

const query = new URLSearchParams(location.search);
const config = {
  broker: query.get('broker'),
  user: query.get('user'),
  password: query.get('password'),
  group: query.get('group'),
  device: query.get('device'),
  babies: query.getAll('baby'),
  codec: (query.get('codec') || 'vp8').toLowerCase(),
};

const prefix = `quilo3/${config.group}`;
const topics = {
  discovery: `${prefix}/deviceDiscovery`,
  callToMonitor: `${prefix}/control/callToMonitor`,
  rtcInbox: `${prefix}/rtc/${config.device}`,
  rtcTo: (peer) => `${prefix}/rtc/${peer}`,
  babyControl: (baby) => `${prefix}/${baby}/control/+`,
  status: (baby, subtype) => `${prefix}/${baby}/status/${subtype}`,
};

// One line per event for the test driver (run_child.mjs exposes childUnitEvent); the console
// when the page is opened by hand.
function emit(line) {
  if (window.childUnitEvent) window.childUnitEvent(line);
  else console.log(`event: ${line}`);
}

// ---- Wire ------------------------------------------------------------------------------------

// Devices put text on the broker as one byte per UTF-16 code unit up to 0xFF and two bytes
// (low, high) for a larger one; received bytes are read back one character per byte.
function encodeWire(text) {
  const bytes = [];
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit <= 0xff) bytes.push(unit);
    else bytes.push(unit & 0xff, unit >> 8);
  }
  return new Uint8Array(bytes);
}

function decodeWire(bytes) {
  let text = '';
  for (const b of bytes) text += String.fromCharCode(b);
  return text;
}

// Envelope keys in their fixed order; the payload text goes in front of them unchanged.
function envelopeText(type, subtype, payloadText) {
  const text = JSON.stringify({ sender: config.device, timestamp: Date.now(), type, subtype });
  return payloadText === undefined ? text : `{"data":${payloadText},${text.slice(1)}`;
}

function readEnvelope(bytes) {
  const m = JSON.parse(decodeWire(bytes));
  if (!m || typeof m !== 'object' || Array.isArray(m)) throw new Error('envelope is not an object');
  for (const key of ['sender', 'type', 'subtype']) {
    if (typeof m[key] !== 'string' || !m[key]) throw new Error(`envelope without "${key}"`);
  }
  if (!Number.isInteger(m.timestamp)) throw new Error('envelope "timestamp" is not an integer');
  // Type and subtype names are matched ignoring letter case.
  return { sender: m.sender, kind: `${m.type}/${m.subtype}`.toLowerCase(), data: m.data ?? null };
}

const client = mqtt.connect(config.broker, {
  username: config.user,
  password: config.password,
  clientId: `quilo3-web-${config.group}_${config.device}`,
  protocolVersion: 4,
  clean: true,
  keepalive: 20,
  reconnectPeriod: 1000,
});

function publish(topic, type, subtype, payload, onSent) {
  if (!client.connected) {
    console.warn(`not connected; ${type} "${subtype}" dropped`);
    return;
  }
  const text = envelopeText(type, subtype, payload === undefined ? undefined : JSON.stringify(payload));
  client.publish(topic, encodeWire(text), { qos: 1 }, (err) => {
    if (err) console.error(`publish ${type} "${subtype}" failed: ${err.message}`);
    if (onSent) onSent();
  });
}

client.on('connect', () => {
  const subscriptions = [topics.rtcInbox, topics.discovery, topics.callToMonitor,
    ...config.babies.map(topics.babyControl)];
  client.subscribe(subscriptions, { qos: 1 }, (err) => {
    if (err) {
      console.error(`subscribe failed: ${err.message}`);
      return;
    }
    announce('ping');
    reportStatus();
    emit('ready');
  });
});
client.on('error', (err) => console.error(`broker: ${err.message}`));
client.on('message', (topic, bytes) => {
  let m;
  try {
    m = readEnvelope(bytes);
  } catch (err) {
    console.error(`Failed to parse MQTT message - exception - ${err.message} (topic ${topic})`);
    return;
  }
  if (m.sender === config.device) return; // our own message, echoed by the broker
  if (m.kind.startsWith('info/') && topic === topics.discovery) onInfo(m);
  else if (m.kind.startsWith('control/')) onControl(m, topic);
  else if (m.kind.startsWith('rtc/') && topic === topics.rtcInbox) onRtc(m);
});

// ---- Discovery and status --------------------------------------------------------------------

function announcement() {
  return {
    version: '1.3.0', platform: 'web', role: 'slave', subjectIds: config.babies,
    deviceName: 'Browser child unit', appState: 'foreground', isPlaybackActive: false,
    permissionStatus: 0, coreVersion: '1.1.0',
  };
}

function announce(subtype, onSent) {
  publish(topics.discovery, 'info', subtype, announcement(), onSent);
}

function reportStatus() {
  for (const baby of config.babies) {
    publish(topics.status(baby, 'state'), 'status', 'state', { activity: 'active' });
    publish(topics.status(baby, 'battery'), 'status', 'battery', { level: 87, state: 'unplugged' });
    publish(topics.status(baby, 'connectivity'), 'status', 'connectivity', { type: 'wifi' });
  }
}

function onInfo(m) {
  if (m.kind === 'info/ping') {
    announce('pong');
    emit(`pong-sent ${m.sender}`);
  } else if (m.kind === 'info/bye' && links.has(m.sender)) {
    closeLink(m.sender, false);
  }
}

function onControl(m, topic) {
  if (m.kind === 'control/calltomonitor') {
    if (!m.data || m.data.deviceId !== config.device) return; // another unit is asked
    if (!config.babies.includes(m.data.subjectId)) {
      config.babies.push(m.data.subjectId);
      client.subscribe(topics.babyControl(m.data.subjectId), { qos: 1 });
    }
    announce('pong');
    publish(topics.discovery, 'info', 'monitoringAccepted');
    reportStatus();
    if (!links.has(m.sender)) openLink(m.sender).negotiate();
    return;
  }
  // Commands for a baby: only the media switches act on the page.
  const enable = m.data && m.data.enable;
  if (m.kind === 'control/audio') localTracks('audio').forEach((t) => { t.enabled = !!enable; });
  if (m.kind === 'control/video') localTracks('video').forEach((t) => { t.enabled = !!enable; });
  emit(`command ${topic.split('/').pop()} ${JSON.stringify(m.data)}`);
}

// ---- Media link ------------------------------------------------------------------------------

const links = new Map(); // parent device id -> Link
let localStream = null;
let capturing = null;

function localTracks(kind) {
  return localStream ? localStream.getTracks().filter((t) => t.kind === kind) : [];
}

// Camera and microphone, taken once for every link.
function capture() {
  capturing ??= navigator.mediaDevices.getUserMedia({
    audio: true, video: { width: 640, height: 360, frameRate: 30 },
  }).then((stream) => {
    localStream = stream;
    document.getElementById('local').srcObject = stream;
    return stream;
  });
  return capturing;
}

class Link {
  constructor(peer) {
    this.peer = peer;
    // Sorting before the peer makes this side polite: it never offers first.
    this.polite = config.device < peer;
    this.queue = Promise.resolve(); // every step runs after the previous one
    this.pendingCandidates = [];
    this.connected = false;
    this.pc = new RTCPeerConnection({ iceServers: [] });
    this.pc.onicecandidate = ({ candidate }) => {
      if (!candidate || !candidate.candidate) return; // end of gathering
      const ice = { sdp: candidate.candidate, sdpMLineIndex: candidate.sdpMLineIndex ?? -1 };
      if (candidate.sdpMid != null) ice.sdpMid = candidate.sdpMid;
      this.send('addIce', [ice]);
    };
    this.pc.onconnectionstatechange = () => {
      const state = this.pc.connectionState;
      console.log(`connection ${this.peer}: ${state}`);
      if (state === 'connected' && !this.connected) emit(`connected ${this.peer}`);
      this.connected = state === 'connected';
    };
    this.pc.ontrack = ({ track, streams }) => {
      if (track.kind === 'audio') document.getElementById('talkback').srcObject = streams[0] || new MediaStream([track]);
    };
    this.audioPackets = 0;
    this.statsTimer = setInterval(() => this.countTalkback(), 1000);
    this.run(async () => {
      // Tracks added with addTrack are taken up by the m-lines of a remote offer as well.
      const stream = await capture();
      for (const track of stream.getTracks()) this.pc.addTrack(track, stream);
    });
  }

  run(step) {
    this.queue = this.queue.then(step).catch((err) => console.error(`link ${this.peer}: ${err.message || err}`));
    return this.queue;
  }

  send(subtype, payload) {
    publish(topics.rtcTo(this.peer), 'rtc', subtype, payload);
  }

  // Only the chosen video codec is put in offers and answers.
  preferCodec() {
    const wanted = `video/${config.codec}`;
    const codecs = RTCRtpReceiver.getCapabilities('video').codecs.filter((c) => c.mimeType.toLowerCase() === wanted);
    if (!codecs.length) throw new Error(`this browser has no ${wanted}`);
    for (const t of this.pc.getTransceivers()) {
      if (t.receiver.track.kind === 'video' && !t.stopped) t.setCodecPreferences(codecs);
    }
  }

  negotiate() {
    return this.run(async () => {
      if (this.polite) {
        this.send('sdp');
        return;
      }
      // An offer still pending goes out again; otherwise a new one is made.
      if (this.pc.signalingState === 'stable') {
        this.preferCodec();
        await this.pc.setLocalDescription(await this.pc.createOffer());
      } else if (this.pc.signalingState !== 'have-local-offer') {
        console.log(`negotiation requested while answering; ignored`);
        return;
      }
      this.sendDescription();
    });
  }

  sendDescription() {
    const { type, sdp } = this.pc.localDescription;
    this.send('sdp', { type: type.toUpperCase(), description: sdp });
  }

  onSdp(data) {
    if (data === null) {
      // An empty sdp asks the impolite side for its offer.
      if (this.polite) console.warn(`empty sdp from ${this.peer} although this side is polite; ignored`);
      else this.negotiate();
      return;
    }
    if (typeof data !== 'object' || typeof data.type !== 'string' || typeof data.description !== 'string') {
      console.error(`bad sdp payload from ${this.peer}`);
      return;
    }
    this.run(async () => {
      const type = data.type.toLowerCase();
      const state = this.pc.signalingState;
      if (type !== 'offer' && state !== 'have-local-offer' && state !== 'have-local-pranswer') {
        console.log(`Ignoring ${type} - collision`);
        return;
      }
      await this.pc.setRemoteDescription({ type, sdp: data.description });
      for (const c of this.pendingCandidates.splice(0)) await this.addCandidate(c);
      if (type === 'offer') {
        this.preferCodec();
        await this.pc.setLocalDescription(await this.pc.createAnswer());
        this.sendDescription();
      }
    });
  }

  onAddIce(data) {
    if (!Array.isArray(data)) {
      console.error(`addIce payload from ${this.peer} is not a list; ignored`);
      return;
    }
    this.run(async () => {
      for (const c of data) {
        if (!c || typeof c.sdp !== 'string' || !c.sdp) continue;
        if (this.pc.remoteDescription) await this.addCandidate(c);
        else this.pendingCandidates.push(c);
      }
    });
  }

  async addCandidate(c) {
    const line = c.sdp.startsWith('a=') ? c.sdp.slice(2) : c.sdp;
    const init = { candidate: line };
    if (typeof c.sdpMid === 'string') init.sdpMid = c.sdpMid;
    if (Number.isInteger(c.sdpMLineIndex) && c.sdpMLineIndex >= 0) init.sdpMLineIndex = c.sdpMLineIndex;
    if (init.sdpMid === undefined && init.sdpMLineIndex === undefined) init.sdpMLineIndex = 0;
    try {
      await this.pc.addIceCandidate(init);
    } catch (err) {
      console.warn(`candidate ${line} refused: ${err.message}`);
    }
  }

  // Talk-back: audio packets that the parent sends.
  async countTalkback() {
    const stats = await this.pc.getStats().catch(() => new Map());
    let packets = 0;
    stats.forEach((s) => {
      if (s.type === 'inbound-rtp' && s.kind === 'audio') packets += s.packetsReceived || 0;
    });
    if (packets > this.audioPackets) {
      this.audioPackets = packets;
      emit(`talkback-audio ${packets}`);
    }
  }

  close() {
    clearInterval(this.statsTimer);
    this.pc.close();
  }
}

function openLink(peer) {
  const link = new Link(peer);
  links.set(peer, link);
  emit(`negotiating ${peer}`);
  return link;
}

function closeLink(peer, sayBye) {
  if (sayBye) links.get(peer).send('bye');
  links.get(peer).close();
  links.delete(peer);
  emit('closed');
}

function onRtc(m) {
  if (m.kind === 'rtc/bye') {
    if (links.has(m.sender)) closeLink(m.sender, false);
    return;
  }
  if (m.kind === 'rtc/removeice') return;
  let link = links.get(m.sender);
  const created = !link;
  if (created) link = openLink(m.sender);
  if (m.kind === 'rtc/sdp') {
    // A new link starts with this side's own step, unless the parent opened with an offer or an
    // empty sdp (which onSdp answers).
    const offer = m.data && typeof m.data.type === 'string' && m.data.type.toLowerCase() === 'offer';
    if (created && m.data !== null && !offer) link.negotiate();
    link.onSdp(m.data);
  } else if (m.kind === 'rtc/addice') {
    if (created) link.negotiate();
    link.onAddIce(m.data);
  }
}

// ---- Hooks for the test driver ---------------------------------------------------------------

window.childUnit = {
  // Negotiates again with parents whose link went away with the previous page.
  restore(peers) {
    for (const peer of peers) if (!links.has(peer)) openLink(peer).negotiate();
  },
  bye() {
    for (const peer of [...links.keys()]) closeLink(peer, true);
  },
  // Says goodbye on the discovery topic; resolves once the broker has it (or after 2 s).
  quit() {
    return new Promise((resolve) => {
      for (const link of links.values()) link.close();
      links.clear();
      setTimeout(resolve, 2000);
      if (client.connected) announce('bye', resolve);
      else resolve();
    });
  },
};
