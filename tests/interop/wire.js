// What a browser page needs to speak to devices over the group's broker: the byte encoding, the
// message envelope, the topics, and the WebRTC negotiation that rides on "rtc" messages. Shared
// by the child unit page (child_unit.html) and the bench's reference receiver (receiver.html);
// loaded with a plain <script> tag after the mqtt bundle, so everything here is global.
'use strict';

// ---- Bytes and envelope ----------------------------------------------------------------------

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
function envelopeText(sender, type, subtype, payloadText) {
  const text = JSON.stringify({ sender, timestamp: Date.now(), type, subtype });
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

// ---- Topics and broker -----------------------------------------------------------------------

// The broker and identity of the page, from its query (see brokerQuery in browser.mjs).
function brokerConfig(query) {
  const get = (key) => query.get(key);
  return { broker: get('broker'), user: get('user'), password: get('password'), group: get('group'), device: get('device') };
}

function groupTopics(group) {
  const prefix = `quilo3/${group}`;
  return {
    prefix,
    discovery: `${prefix}/deviceDiscovery`,
    callToMonitor: `${prefix}/control/callToMonitor`,
    rtc: (device) => `${prefix}/rtc/${device}`,
    babyControl: (baby) => `${prefix}/${baby}/control/+`,
    status: (baby, subtype) => `${prefix}/${baby}/status/${subtype}`,
    pairing: `${prefix}/pairing`,
  };
}

// config: broker (wss URL), user, password, group, device.
function connectBroker(config) {
  return mqtt.connect(config.broker, {
    username: config.user,
    password: config.password,
    clientId: `quilo3-web-${config.group}_${config.device}`,
    protocolVersion: 4,
    clean: true,
    keepalive: 20,
    reconnectPeriod: 1000,
  });
}

// Resolves once the broker has the message, or at once when it is dropped for want of a
// connection.
function publishEnvelope(client, topic, sender, type, subtype, payload) {
  return new Promise((resolve) => {
    if (!client.connected) {
      console.warn(`not connected; ${type} "${subtype}" dropped`);
      resolve();
      return;
    }
    const text = envelopeText(sender, type, subtype, payload === undefined ? undefined : JSON.stringify(payload));
    client.publish(topic, encodeWire(text), { qos: 1 }, (err) => {
      if (err) console.error(`publish ${type} "${subtype}" failed: ${err.message}`);
      resolve();
    });
  });
}

// Calls onMessage(topic, envelope) for every message that reads as an envelope.
function onEnvelopes(client, onMessage) {
  client.on('error', (err) => console.error(`broker: ${err.message}`));
  client.on('message', (topic, bytes) => {
    let m;
    try {
      m = readEnvelope(bytes);
    } catch (err) {
      console.error(`Failed to parse MQTT message - exception - ${err.message} (topic ${topic})`);
      return;
    }
    onMessage(topic, m);
  });
}

// One line per event for the driver, through the function it exposes as window[hook]; the
// console when the page is opened by hand.
function pageEvents(hook) {
  return (line) => {
    if (window[hook]) window[hook](line);
    else console.log(`event: ${line}`);
  };
}

// ---- Negotiation -----------------------------------------------------------------------------

// A peer connection negotiated over "rtc" messages. Subclasses give send(subtype, payload) and
// may prepare the connection before each own description (prepare('offer' | 'answer')) or
// change a remote one (setRemote). `rtcConfiguration` names relays and the transport policy.
class RtcLink {
  constructor(ownId, peer, rtcConfiguration = { iceServers: [] }) {
    this.ownId = ownId;
    this.peer = peer;
    // Sorting before the peer makes this side polite: it never offers first but asks for an offer.
    this.polite = ownId < peer;
    this.queue = Promise.resolve(); // every step runs after the previous one
    this.pendingCandidates = [];
    this.pc = new RTCPeerConnection(rtcConfiguration);
    this.pc.onicecandidate = ({ candidate }) => {
      if (!candidate || !candidate.candidate) return; // end of gathering
      const ice = { sdp: candidate.candidate, sdpMLineIndex: candidate.sdpMLineIndex ?? -1 };
      if (candidate.sdpMid != null) ice.sdpMid = candidate.sdpMid;
      this.send('addIce', [ice]);
    };
  }

  prepare() {}

  setRemote(type, sdp) {
    return this.pc.setRemoteDescription({ type, sdp });
  }

  run(step) {
    this.queue = this.queue.then(step).catch((err) => console.error(`link ${this.peer}: ${err.message || err}`));
    return this.queue;
  }

  negotiate() {
    return this.run(async () => {
      if (this.polite) {
        await this.send('sdp');
        return;
      }
      // An offer still pending goes out again; otherwise a new one is made.
      if (this.pc.signalingState === 'stable') {
        this.prepare('offer');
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
      await this.setRemote(type, data.description);
      for (const c of this.pendingCandidates.splice(0)) await this.addCandidate(c);
      if (type === 'offer') {
        this.prepare('answer');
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
}
